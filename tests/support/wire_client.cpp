/*
 * Speaks the simulator's socket protocol as a USB host would. Each message is a Header (type,
 * status, seq, length) plus a payload. The constructor connects and records the status of the
 * server's Hello. Every exchange takes a new seq from next_seq_: write sends BulkOut and waits for
 * BulkOutDone, while request_in and await_in split a BulkIn request from its BulkInData reply so a
 * read can stay outstanding. On timeout, a Cancel for that seq is sent. frame and command chain
 * these into command, reply and data stages.
 */
#include "wire_client.h"

#include <unistd.h>

namespace kelm::test {

using simwire::Clock;
using simwire::Header;
using simwire::Io;
using simwire::Status;
using simwire::Type;

WireClient::WireClient(const std::string& socket_path) {
  fd_ = simwire::connect_unix(socket_path);
  if (fd_ < 0) return;
  Header h;
  // hello_ is set only when the first message within 5 s is a Hello. Otherwise it keeps its
  // initial value.
  if (simwire::read_header(fd_, &h, Clock::now() + std::chrono::seconds(5)) == Io::Ok &&
      h.type == Type::Hello)
    hello_ = h.status;
}

WireClient::~WireClient() { close(); }

void WireClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Reads messages until one matches both type and seq, then sizes the payload from that header and
// reads it. Replies to cancelled or replaced requests are skipped here. A BulkIn header's length
// is a requested maximum, not bytes that follow (request_in sends none), so nothing is discarded
// for it.
Io WireClient::await(Type type, std::uint32_t seq, Clock::time_point deadline, Header* h,
                     std::vector<std::uint8_t>* payload) {
  for (;;) {
    Io io = simwire::read_header(fd_, h, deadline);
    if (io != Io::Ok) return io;
    if (h->type == type && h->seq == seq) {
      payload->resize(h->length);
      return h->length ? simwire::read_exact(fd_, payload->data(), h->length, deadline) : Io::Ok;
    }
    if (h->type != Type::BulkIn && h->length) {
      io = simwire::discard(fd_, h->length, deadline);
      if (io != Io::Ok) return io;
    }
  }
}

Io WireClient::write(const std::vector<std::uint8_t>& packet, Ms limit) {
  if (fd_ < 0) return Io::Closed;
  // One deadline covers both the send and the wait for the acknowledgement.
  const auto deadline = Clock::now() + limit;
  const std::uint32_t seq = next_seq_++;
  Io io = simwire::send_message(fd_, Header{Type::BulkOut, Status::Ok, seq,
                                            std::uint32_t(packet.size())},
                                packet.data(), deadline);
  if (io != Io::Ok) return io;
  Header h;
  std::vector<std::uint8_t> none;
  io = await(Type::BulkOutDone, seq, deadline, &h, &none);
  // Cancels the unacknowledged transfer so it does not stay pending on the server.
  if (io == Io::Timeout) cancel(seq);
  return io;
}

std::uint32_t WireClient::request_in(std::size_t max) {
  // A seq is used up even when there is no connection. The send result is not checked, so a failed
  // request only shows up later in await_in.
  const std::uint32_t seq = next_seq_++;
  if (fd_ >= 0)
    simwire::send_message(fd_, Header{Type::BulkIn, Status::Ok, seq, std::uint32_t(max)},
                          nullptr, Clock::now() + std::chrono::seconds(1));
  return seq;
}

WireClient::In WireClient::await_in(std::uint32_t seq, Ms limit) {
  In in;
  if (fd_ < 0) {
    in.io = Io::Closed;
    return in;
  }
  Header h;
  in.io = await(Type::BulkInData, seq, Clock::now() + limit, &h, &in.data);
  // Carries the server's status, such as Overflow when the reply was cut to the requested maximum.
  in.status = h.status;
  if (in.io == Io::Timeout) cancel(seq);
  return in;
}

WireClient::In WireClient::read(std::size_t max, Ms limit) {
  return await_in(request_in(max), limit);
}

void WireClient::cancel(std::uint32_t seq) {
  if (fd_ >= 0)
    simwire::send_message(fd_, Header{Type::Cancel, Status::Ok, seq, 0}, nullptr,
                          Clock::now() + std::chrono::seconds(1));
}

std::optional<std::vector<std::uint8_t>> WireClient::string_descriptor(std::uint8_t index,
                                                                       std::uint16_t language,
                                                                       std::uint16_t max,
                                                                       Ms limit) {
  if (fd_ < 0) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  const std::uint32_t seq = next_seq_++;
  // Request layout: byte 0 is the descriptor type, byte 1 the index, bytes 2-3 the language and
  // bytes 4-5 the maximum length. The rest is zero.
  std::uint8_t req[simwire::kDescriptorRequestSize] = {proto::kDescriptorString, index};
  proto::put_u16(req + 2, language);
  proto::put_u16(req + 4, max);
  if (simwire::send_message(fd_, Header{Type::GetDescriptor, Status::Ok, seq, sizeof req}, req,
                            deadline) != Io::Ok)
    return std::nullopt;
  Header h;
  std::vector<std::uint8_t> d;
  // A stall arrives as a DescriptorData header whose status is not Ok, and becomes nullopt.
  if (await(Type::DescriptorData, seq, deadline, &h, &d) != Io::Ok || h.status != Status::Ok)
    return std::nullopt;
  return d;
}

std::vector<std::uint8_t> WireClient::frame_packet(const proto::WireRequest& r) {
  // Zero-filled, then given the body length, tag and frame command, with the request's fields
  // encoded over it.
  std::vector<std::uint8_t> p(proto::kFramePacketLength, 0);
  proto::put_u16(p.data() + proto::kOffBodyLength, proto::kBodyLength);
  p[proto::kOffTag] = proto::kHeaderTag;
  proto::put_u32(p.data() + proto::kOffCommand, proto::kCmdFrame);
  proto::encode_request(r, p.data());
  return p;
}

std::vector<std::uint8_t> WireClient::command_packet(std::uint32_t command, std::uint32_t value,
                                                     std::uint8_t byte36, std::uint8_t byte39) {
  std::vector<std::uint8_t> p(proto::kShortPacketLength, 0);
  proto::put_u16(p.data() + proto::kOffBodyLength, proto::kBodyLength);
  p[proto::kOffTag] = proto::kHeaderTag;
  proto::put_u32(p.data() + proto::kOffCommand, command);
  proto::put_u32(p.data() + proto::kOffValue, value);
  p[proto::kOffRegister] = byte36;
  p[proto::kOffDirection] = byte39;
  return p;
}

proto::WireRequest WireClient::request(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t offset_h, std::uint32_t offset_v) {
  proto::WireRequest r;
  r.width = width;
  r.height = height;
  r.offset_h = offset_h;
  r.offset_v = offset_v;
  // Fixed exposure and gains, so frames of the same window and offsets differ only through the
  // simulator's own state.
  r.exposure = 70;
  r.gain[0] = r.gain[1] = r.gain[2] = 44;
  r.internal_user = proto::kInternalColourOffsets;
  return r;
}

WireClient::Frame WireClient::frame(const proto::WireRequest& r, std::size_t max, Ms limit) {
  Frame f;
  // Three stages: send the frame command, read the short reply, then read the data. `io` reports
  // the first stage that failed, or the data stage's result.
  if ((f.io = write(frame_packet(r), limit)) != Io::Ok) return f;
  In reply = read(proto::kFrameReplyLength, limit);
  f.reply = std::move(reply.data);
  if ((f.io = reply.io) != Io::Ok) return f;
  // The announced length is read from the reply's first two bytes, so a shorter reply counts as
  // Error.
  if (f.reply.size() < 2) {
    f.io = Io::Error;
    return f;
  }
  f.announced = proto::decode_frame_length(proto::get_u16(f.reply.data()));
  // Asks for the announced length, capped at `max`. A cap below the announcement yields cut data
  // with an Overflow status.
  In data = read(std::min(f.announced, max), limit);
  f.io = data.io;
  f.data = std::move(data.data);
  f.data_status = data.status;
  return f;
}

WireClient::In WireClient::command(std::uint32_t command, std::uint32_t value,
                                   std::uint8_t byte36, std::uint8_t byte39,
                                   std::size_t reply_max, Ms limit) {
  In in;
  // The reply is only requested after the command has been acknowledged.
  if ((in.io = write(command_packet(command, value, byte36, byte39), limit)) != Io::Ok) return in;
  return read(reply_max, limit);
}

}  // namespace kelm::test

/* kelmapi: raw Bayer USB 2.0 cameras (and the simulated camera kelm-simcam).
 *
 * Every export except KelmInitialize and KelmUninitialize takes the camera handle first and
 * returns a KelmStatus; a null handle gives KELM_ERR_HANDLE and nothing else happens. A null
 * pointer argument gives KELM_ERR_ARGUMENT only where the state would let the call through: a
 * state that refuses the call (no device, no view, viewing, not paused) answers first. The exports
 * are meant for one thread, the caller's user-interface thread ("caller's thread" below); the
 * frame, white-balance and exposure callbacks run on the library's capture thread.
 *
 * Camera states: "no device" (KelmInitialize failed with 2 or 9: the handle exists but has no
 * device link), "open" (no view), "viewing" (KelmStartView succeeded, until KelmStopView).
 *
 * KelmSetScaleMode is published only under its decorated name "_KelmSetScaleMode@8"; call it
 * through KelmSetScaleModeByName() below (define _GNU_SOURCE before any include so the helper
 * can find the library with dladdr even when it was loaded with dlopen). */
#ifndef KELMAPI_H
#define KELMAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KELMAPI_EXPORT __attribute__((visibility("default")))
#else
#define KELMAPI_EXPORT
#endif

/* One code space for the whole library. */
typedef enum KelmStatus {
  KELM_OK = 0,
  KELM_ERR_HANDLE = 1,           /* null handle; object not created; empty calibration file name */
  KELM_ERR_ARGUMENT = 2,         /* missing argument (null record, buffer, output pointer) */
  KELM_ERR_FILE = 3,             /* a file could not be opened, created or loaded */
  KELM_ERR_FRAME = 4,            /* frame fetch failed: no device link or the transfer failed */
  KELM_ERR_NO_VIEW = 7,          /* no view window */
  KELM_ERR_NO_DEVICE = 9,        /* device not open; no free camera on indices 0..63 */
  KELM_ERR_STATE = 10,           /* refused in the current state */
  KELM_ERR_BUSY = 17,            /* a view window already exists */
  KELM_ERR_BUFFER_EXISTS = 18,   /* internal only */
  KELM_ERR_NO_MEMORY = 19,       /* internal only */
  KELM_ERR_READ = 20,            /* device read failed or timed out */
  KELM_ERR_WRITE = 21,           /* device write failed or timed out */
  KELM_ERR_ALREADY_OPEN = 22,    /* internal only */
  KELM_ERR_AVI_STREAM = 23,      /* AVI stream could not be created */
  KELM_ERR_AVI_FORMAT = 24,      /* AVI stream format could not be set */
  KELM_ERR_NO_PAUSED_COPY = 255  /* no paused copy exists (or it is empty) */
} KelmStatus;

typedef struct KelmCamera* KelmHandle;

/* The capture record. Buffer: the caller's raw-frame buffer, at least Width x Height bytes, one
 * Bayer sample (RGGB) per byte, row 0 at the top. Exposure as the caller counts it (the device
 * receives Exposure + 20). Gain: red, green, blue. Control: device control bits; bits 3 and 4 are
 * the scale mode. */
typedef struct CapInfo {
  uint8_t* Buffer;
  int32_t Height;
  int32_t Width;
  int32_t OffsetH;
  int32_t OffsetV;
  int32_t Exposure;
  uint8_t Gain[3];
  uint8_t Control;
} CapInfo;

/* View window placement: left, top, client width, client height. */
typedef struct ViewRect {
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
} ViewRect;

/* Called on the capture thread with the converted picture (bottom-up rows padded to 4 bytes,
 * BGR at 24 bits or grey at 8), the last clicked point (x then y, from the picture's top) and the
 * user context. Both pointers are valid only during the call. */
typedef void (*FrameCallback)(uint8_t* picture, int32_t* point, void* userContext);
typedef FrameCallback KelmFrameCallback; /* the same type under the library's prefix */
/* White balance done: bits 0-7 red gain, 8-15 green, 16-23 blue, 24-31 exposure / 2. */
typedef void (*KelmAwbCallback)(uint32_t result, void* userContext);
/* Exposure done: the exposure in the caller's scale. */
typedef void (*KelmAeCallback)(int32_t result, void* userContext);

/* ---- Lifetime -------------------------------------------------------------------------------
 * Caller's thread. name is not used. *handle that already holds a camera is released first, as
 * KelmUninitialize would. Writes the new handle even when no camera opens (release it with
 * KelmUninitialize). 0: opened, *deviceIndex set; 2: info is null (handle without device);
 * 9: no free camera (handle without device); 1: handle is null or the object could not be made. */
KELMAPI_EXPORT KelmStatus KelmInitialize(const char* name, int32_t* deviceIndex, const CapInfo* info,
                                         KelmHandle* handle);
/* Caller's thread; not from a callback. Stops a view, closes the device, writes null back.
 * 0 in every state; 1 when handle or *handle is null. */
KELMAPI_EXPORT KelmStatus KelmUninitialize(KelmHandle* handle);

/* ---- View -----------------------------------------------------------------------------------
 * Caller's thread (the window belongs to it). open: 0, 7 when the view cannot be created;
 * viewing: 17 (and a paused view resumes). width/height -1: the stored Width/Height. */
KELMAPI_EXPORT KelmStatus KelmStartView(KelmHandle h, const char* windowName, int32_t style, int32_t x,
                                        int32_t y, int32_t width, int32_t height, void* parent,
                                        int32_t childId);
/* Caller's thread; not from a callback. 0 in every state. */
KELMAPI_EXPORT KelmStatus KelmStopView(KelmHandle h);
/* Caller's thread. Viewing: 0; otherwise 7. */
KELMAPI_EXPORT KelmStatus KelmPauseView(KelmHandle h, int32_t pause);
/* Caller's thread. Viewing: 0 (frames per second over the last ~2 s), 2 when fps is null;
 * otherwise 7. */
KELMAPI_EXPORT KelmStatus KelmGetFrameRate(KelmHandle h, float* fps);
/* Caller's thread. 0 in every state (has an effect only while viewing); fn null: none. */
KELMAPI_EXPORT KelmStatus KelmSetFrameCallback(KelmHandle h, FrameCallback fn, void* userContext);
/* Caller's thread. Viewing: 0 (10 when the view is not paused or out is null, 255 when no
 * paused copy exists); otherwise 7. */
KELMAPI_EXPORT KelmStatus KelmGetPausedFrame(KelmHandle h, uint8_t* out);
/* As KelmGetPausedFrame; out may be null; 3 when the file cannot be created; 2 when fileName is
 * null and a paused copy exists (nothing copied). */
KELMAPI_EXPORT KelmStatus KelmGetPausedFrameToBmp(KelmHandle h, uint8_t* out, const char* fileName);
/* Caller's thread. Viewing: 0, 10 while minimised or maximised, else 2 when rect is null;
 * otherwise 7. */
KELMAPI_EXPORT KelmStatus KelmSetViewWin(KelmHandle h, const ViewRect* rect);
KELMAPI_EXPORT KelmStatus KelmGetViewWin(KelmHandle h, ViewRect* rect);
/* Caller's thread. Viewing: 0 (also when the loop is already in that state); otherwise 7. */
KELMAPI_EXPORT KelmStatus KelmSetDoAWB(KelmHandle h, int32_t start, int32_t target, KelmAwbCallback fn,
                                       void* userContext);
KELMAPI_EXPORT KelmStatus KelmSetDoAE(KelmHandle h, int32_t start, int32_t target, KelmAeCallback fn,
                                      void* userContext);
KELMAPI_EXPORT KelmStatus KelmSetDoAF(KelmHandle h, int32_t enable);
/* Caller's thread. Viewing: 0, 2, 3, 23, 24; otherwise 7. */
KELMAPI_EXPORT KelmStatus KelmCaptureToAvi(KelmHandle h, int32_t start, const char* fileName);

/* ---- Settings (any state, caller's thread or a callback) --------------------------------------
 * Stores the record (Exposure + 20) and hands it to a running view. 0; 2 when info or its Buffer
 * is null, or for a size the library cannot deliver (Width or Height below 2, or Width x Height
 * above 6 MiB, the view's raw buffer): then nothing changes. */
KELMAPI_EXPORT KelmStatus KelmSetCapInfo(KelmHandle h, const CapInfo* info);
/* kind 0 black-and-white, 1 raw display, 2 clear view, 3 upside down; value non-zero = on.
 * Any other kind changes nothing. Always 0. */
KELMAPI_EXPORT KelmStatus KelmSetParam(KelmHandle h, int32_t kind, int32_t value);
/* gamma <= 0 means 1.0; apply switches the gamma table on (non-zero) or off. Always 0. */
KELMAPI_EXPORT KelmStatus KelmSetGammaValue(KelmHandle h, float gamma, int32_t apply);
/* Offsets -255..255 (halved on the wire); enable exactly 1 = on. Always 0. */
KELMAPI_EXPORT KelmStatus KelmEnableColorOffset(KelmHandle h, int32_t red, int32_t green, int32_t blue,
                                                int32_t enable);

/* ---- Frames (any state; while viewing they take turns with the capture thread) -------------
 * Caller's thread. 0: the raw frame is in info->Buffer; 2: info, Buffer (or rgb) null;
 * 4: no device, or the transfer failed (then the link is reopened, except for the two
 * RGB-to-file exports); a frame shorter than Width x Height is a failed transfer. With a device:
 * 2 for a size KelmSetCapInfo refuses and, for the file exports, a null fileName (nothing reaches
 * the device). File exports: 3 when the file cannot be created.
 * A reopen takes only this handle's camera again (its stable identity and serial), never another
 * one; until that camera is back the fetches fail with 4. */
KELMAPI_EXPORT KelmStatus KelmGetRawFrame(KelmHandle h, CapInfo* info);
KELMAPI_EXPORT KelmStatus KelmGetRgbFrame(KelmHandle h, CapInfo* info, uint8_t* rgb);
KELMAPI_EXPORT KelmStatus KelmGetRgbFrameToBmp(KelmHandle h, CapInfo* info, uint8_t* rgb,
                                               const char* fileName);
KELMAPI_EXPORT KelmStatus KelmGetRgbFrameToJpeg(KelmHandle h, CapInfo* info, uint8_t* rgb,
                                                const char* fileName, int32_t quality);
KELMAPI_EXPORT KelmStatus KelmGetRawFrameToBmp(KelmHandle h, CapInfo* info, const char* fileName);

/* ---- Device (open or viewing; no device: 9) -------------------------------------------------
 * Any thread; serialised with the capture thread. 0, 20 read failed, 21 write failed;
 * 2: output pointer null (with a device). */
KELMAPI_EXPORT KelmStatus KelmBitOperation(KelmHandle h, int32_t value, uint8_t* result, int32_t command);
KELMAPI_EXPORT KelmStatus KelmRegOperation(KelmHandle h, int32_t reg, uint16_t* value, int32_t write);
/* Cameras that opened during the last scan (0 once closed). 0; 2: count null (with a device). */
KELMAPI_EXPORT KelmStatus KelmGetTotalDeviceNum(KelmHandle h, int32_t* count);
/* The serial text with its zero; text holds at least 40 bytes. 0; 2: text null (with a device). */
KELMAPI_EXPORT KelmStatus KelmGetSerialsNum(KelmHandle h, char* text);
/* Registers 112-115 (sensor window), read (write 0) or written; values come back from the
 * device. Open: the fourth operation's status, 2 when a pointer is null; viewing: 17. */
KELMAPI_EXPORT KelmStatus KelmSizeCalibration(KelmHandle h, uint16_t* offsetH, uint16_t* offsetV,
                                              uint16_t* width, uint16_t* height, int32_t write);
/* Open: sent at once; viewing: queued for the capture thread. 0 whatever the device answers. */
KELMAPI_EXPORT KelmStatus KelmAutoFocus(KelmHandle h, int32_t steps, int32_t direction);
KELMAPI_EXPORT KelmStatus KelmLedControl(KelmHandle h, int32_t level);

/* ---- Calibration (any state, caller's thread) -----------------------------------------------
 * Stores the two switches; then 1 when fileName is empty (or null; the reference is kept), 3 when
 * it cannot be loaded (then no reference of that kind remains: those corrections stop), else 0. */
KELMAPI_EXPORT KelmStatus KelmNoiseCalibration(KelmHandle h, const char* fileName, int32_t inPreview,
                                               int32_t inSave);
KELMAPI_EXPORT KelmStatus KelmBrightnessCalibration(KelmHandle h, const char* fileName, int32_t inPreview,
                                                    int32_t inSave);

/* ---- Scale mode ------------------------------------------------------------------------------
 * Any state, caller's thread. mode clamped to 0..2; changes only the stored Control byte (a view
 * takes it at the next KelmSetCapInfo or KelmEnableColorOffset). Always 0. Exported only as
 * "_KelmSetScaleMode@8": a program cannot link to it by name, hence the helper below. */
typedef KelmStatus (*KelmSetScaleModeFn)(KelmHandle h, int32_t mode);

#define KELM_SET_SCALE_MODE_SYMBOL "_KelmSetScaleMode@8"

#if defined(__unix__)
#include <dlfcn.h>

/* Resolves "_KelmSetScaleMode@8" in the library that holds KelmInitialize; null when not found.
 * The result is cached per translation unit. */
static inline KelmSetScaleModeFn KelmLookupSetScaleMode(void) {
  /* Object and function pointers meet through a union: a cast between them is not ISO C. */
  union {
    void* object;
    KelmSetScaleModeFn set_scale_mode;
    KelmStatus (*initialize)(const char*, int32_t*, const CapInfo*, KelmHandle*);
  } pun;
  static KelmSetScaleModeFn cached = 0;
  KelmSetScaleModeFn fn = __atomic_load_n(&cached, __ATOMIC_ACQUIRE);
  if (fn) return fn;
  pun.object = 0;
#if defined(LM_ID_BASE) /* GNU extensions visible: dladdr exists */
  {
    Dl_info where;
    void* self;
    pun.initialize = KelmInitialize;
    self = dladdr(pun.object, &where) && where.dli_fname ? dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : 0;
    pun.object = self ? dlsym(self, KELM_SET_SCALE_MODE_SYMBOL) : 0;
    if (self) dlclose(self); /* still loaded: KelmInitialize lives there */
  }
#endif
  if (!pun.object) { /* the library is linked in: the global scope holds it */
    void* global = dlopen(0, RTLD_LAZY);
    pun.object = global ? dlsym(global, KELM_SET_SCALE_MODE_SYMBOL) : 0;
    if (global) dlclose(global);
  }
  fn = pun.set_scale_mode;
  if (fn) __atomic_store_n(&cached, fn, __ATOMIC_RELEASE);
  return fn;
}

/* KelmSetScaleMode by its decorated name. 1 (KELM_ERR_HANDLE) also when the symbol is missing. */
static inline KelmStatus KelmSetScaleModeByName(KelmHandle h, int32_t mode) {
  KelmSetScaleModeFn fn = KelmLookupSetScaleMode();
  return fn ? fn(h, mode) : KELM_ERR_HANDLE;
}
#endif

#ifdef __cplusplus
}
#endif

#endif /* KELMAPI_H */

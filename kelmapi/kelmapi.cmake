# The camera library: transport and camera object as static parts (tests link them directly),
# then the shared library that exports exactly the 34 Kelm functions.
set(_kelm_dir ${CMAKE_CURRENT_SOURCE_DIR})

add_library(kelm_public_header INTERFACE)
target_include_directories(kelm_public_header INTERFACE
  $<BUILD_INTERFACE:${_kelm_dir}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Links to cameras: DeviceSession, the camera's protocol over the device backends.
add_library(kelm_transport STATIC
  transport/device_session.cpp
  transport/cancel_signal.cpp
  transport/socket_backend.cpp
  transport/backend_registry.cpp
  transport/camera_lock.cpp
  transport/link_status.cpp)
target_include_directories(kelm_transport PUBLIC ${_kelm_dir}/transport)
target_link_libraries(kelm_transport PUBLIC kelm_public_header kelm_wire kelm_support Threads::Threads)
target_link_libraries(kelm_transport PUBLIC kelm_libusb_backend)
kelm_warnings(kelm_transport)

# The object behind each camera handle.
add_library(kelm_camera STATIC
  camera/camera.cpp
  camera/camera_calibration.cpp
  camera/convert_and_deliver.cpp
  camera/still_converter.cpp)
target_include_directories(kelm_camera PUBLIC ${_kelm_dir}/camera)
# kelm_imaging: the conversion options record, the gamma table and the converter.
target_link_libraries(kelm_camera PUBLIC kelm_transport kelm_imaging kelm_files kelm_calibration)
kelm_warnings(kelm_camera)
# create_view(), declared in camera_view.h, is defined with the view.
target_link_libraries(kelm_camera PUBLIC kelm_view)

# Renames the exported placeholder to the decorated name no linker accepts (see the tool).
add_executable(kelm_rename_dynamic_symbol symbols/rename_dynamic_symbol.cpp)
kelm_warnings(kelm_rename_dynamic_symbol)

add_library(kelmapi SHARED api/exports.cpp)
target_link_libraries(kelmapi PRIVATE kelm_camera)
target_link_libraries(kelmapi PUBLIC kelm_public_header)
set_target_properties(kelmapi PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION 0
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  PUBLIC_HEADER ${_kelm_dir}/include/kelmapi.h
  LINK_DEPENDS ${_kelm_dir}/symbols/kelmapi.map)
# Our static parts are compiled with hidden visibility too; the version script keeps the rest local.
foreach(_part kelm_transport kelm_camera)
  set_target_properties(${_part} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                            VISIBILITY_INLINES_HIDDEN ON)
endforeach()
target_link_options(kelmapi PRIVATE
  "LINKER:--version-script=${_kelm_dir}/symbols/kelmapi.map"
  "LINKER:--no-undefined")
kelm_warnings(kelmapi)
add_custom_command(TARGET kelmapi POST_BUILD
  COMMAND kelm_rename_dynamic_symbol $<TARGET_FILE:kelmapi> _KelmSetScaleModd_z "_KelmSetScaleMode@8"
  COMMENT "Exporting _KelmSetScaleMode@8"
  VERBATIM)
# Installed from packaging/ with the CMake package and the pkg-config file.

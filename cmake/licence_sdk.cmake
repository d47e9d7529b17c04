# The licence SDK a vendor links, written beside each other in the build folder: the DLL
# machinedata_licence.dll with its .def, its import libraries for mingw (libmachinedata_licence.dll.a)
# and for Microsoft's linker (machinedata_licence.lib), and the static library
# libmachinedata_licence.a, which holds what the C interface needs in one object.
# Included from src/licence, where the C interface's sources are.

# Each export and the bytes of its arguments on i686, where __stdcall names carry them ("@16");
# the DLL exports the plain names (--kill-at), and the import libraries map one to the other.
set(licence_exports
  machinedata_check_licence 16
  machinedata_check_licence_for_machine 24
  machinedata_paste_text 8
  machinedata_paste_bytes 8
  machinedata_licence_version 0
  machinedata_activate 28
  machinedata_deactivate 16
  machinedata_set_activation_options 8
)
set(licence_sdk_def ${PROJECT_BINARY_DIR}/machinedata_licence.def)
set(def_text "LIBRARY machinedata_licence.dll\nEXPORTS\n")
list(LENGTH licence_exports export_fields)
math(EXPR last_export "${export_fields} - 2")
# The static library's symbols for the same exports: on i686 "_name@bytes".
set(static_exports)
foreach(index RANGE 0 ${last_export} 2)
  list(GET licence_exports ${index} name)
  math(EXPR bytes_index "${index} + 1")
  list(GET licence_exports ${bytes_index} argument_bytes)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(APPEND def_text "  ${name}@${argument_bytes}\n")
    list(APPEND static_exports "_${name}@${argument_bytes}")
  else()
    string(APPEND def_text "  ${name}\n")
    list(APPEND static_exports "${name}")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${licence_sdk_def} CONTENT "${def_text}")

add_library(machinedata_licence_dll SHARED ${c_interface_sources} ${licence_sdk_def}
  ${PROJECT_SOURCE_DIR}/src/driver/no_exceptions_win32.cpp)
target_link_libraries(machinedata_licence_dll PRIVATE licence)
target_compile_options(machinedata_licence_dll PRIVATE ${LIBRARY_COMPILE_OPTIONS})
# Stripped in both presets: the SDK ships the x86_64 DLL of the win64 build beside the i686 one.
target_link_options(machinedata_licence_dll PRIVATE -s)
# The import library ld writes stays in this folder: on i686 --kill-at leaves its symbols without
# their "@bytes", which callers of __stdcall functions look for; dlltool's below keeps them.
set_target_properties(machinedata_licence_dll PROPERTIES
  OUTPUT_NAME machinedata_licence PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
# llvm-dlltool's machine, and on i686 its -k: the import libraries' symbols decorated, the names
# they import plain. The tests make their kernel32.lib with the same.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(machinedata_licence_dll PRIVATE -Wl,--kill-at)
  set(DLLTOOL_TARGET_OPTIONS -m i386 -k CACHE INTERNAL "")
  set(mingw_dlltool_kill_at -k)
else()
  set(DLLTOOL_TARGET_OPTIONS -m i386:x86-64 CACHE INTERNAL "")
endif()

find_program(LLVM_DLLTOOL llvm-dlltool REQUIRED)
find_program(MINGW_DLLTOOL ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
add_custom_command(TARGET machinedata_licence_dll POST_BUILD
  COMMAND ${LLVM_DLLTOOL} ${DLLTOOL_TARGET_OPTIONS} -D machinedata_licence.dll
    -d ${licence_sdk_def} -l ${PROJECT_BINARY_DIR}/machinedata_licence.lib
  COMMAND ${MINGW_DLLTOOL} ${mingw_dlltool_kill_at} -D machinedata_licence.dll
    -d ${licence_sdk_def} -l libmachinedata_licence.dll.a -t machinedata_licence
  BYPRODUCTS ${PROJECT_BINARY_DIR}/machinedata_licence.lib
    ${PROJECT_BINARY_DIR}/libmachinedata_licence.dll.a
  # dlltool names the library's members and symbols after -t, or the output's path without it.
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Import libraries: machinedata_licence.lib, libmachinedata_licence.dll.a" VERBATIM)

# The static library: one object holding what the C interface needs, zlib's and the C++ runtime's
# few pieces included, with every symbol but the exports local (cmake/one_object_archive.sh): it
# links from C with Windows' bcrypt, iphlpapi and winhttp alone, with mingw's gcc or g++.
add_library(licence_static_runtime OBJECT ${PROJECT_SOURCE_DIR}/src/driver/no_exceptions_win32.cpp)
target_compile_options(licence_static_runtime PRIVATE ${PROGRAM_COMPILE_OPTIONS})
string(JOIN " " static_exports_text ${static_exports})
set(static_parts licence driver decode facts line kit)
set(static_inputs)
foreach(part ${static_parts})
  list(APPEND static_inputs $<TARGET_FILE:${part}>)
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/libmachinedata_licence.a
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/one_object_archive.sh ${CMAKE_LINKER} ${CMAKE_NM}
    ${CMAKE_OBJCOPY} ${CMAKE_AR} ${PROJECT_BINARY_DIR}/libmachinedata_licence.a
    "${static_exports_text}" $<TARGET_OBJECTS:licence_static_runtime> ${static_inputs}
    ${ZLIB_STATIC_LIBRARY}
  DEPENDS ${static_parts} ${static_inputs} licence_static_runtime
    ${PROJECT_SOURCE_DIR}/cmake/one_object_archive.sh
  COMMENT "One static library: libmachinedata_licence.a" VERBATIM)
add_custom_target(machinedata_licence_static ALL
  DEPENDS ${PROJECT_BINARY_DIR}/libmachinedata_licence.a)

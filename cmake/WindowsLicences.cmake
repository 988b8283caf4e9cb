# The .exe files are linked statically (chat_static_runtime), so they carry
# code of MinGW-w64's runtime, GCC's libstdc++ and libgcc, libgcrypt and
# libgpg-error, all from Debian's packages, and of libnatpmp and miniupnpc,
# built from Debian's source packages by scripts/build-mingw-portmap, which
# keeps their copyright files beside them. The zip holds each one's
# licence in full, the GPL and LGPL texts that those refer to, and a note
# of where each library's source is, which the LGPL asks of a static link.
set(chat_licence_files
    "mingw-w64.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "gcc.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
    "libgcrypt.txt=/usr/share/doc/libgcrypt-mingw-w64-dev/copyright"
    "libgpg-error.txt=/usr/share/doc/libgpg-error-mingw-w64-dev/copyright"
    "libnatpmp.txt=/usr/local/x86_64-w64-mingw32/share/doc/libnatpmp/copyright"
    "miniupnpc.txt=/usr/local/x86_64-w64-mingw32/share/doc/miniupnpc/copyright"
    "GPL-3.txt=/usr/share/common-licenses/GPL-3"
    "LGPL-2.1.txt=/usr/share/common-licenses/LGPL-2.1")
foreach(entry IN LISTS chat_licence_files)
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 path)
  install(FILES ${path} DESTINATION licenses RENAME ${name})
endforeach()

# The note names the exact source package each library was built from, as
# dpkg knows it on the machine that builds the zip.
# chat_dpkg_field(package format out): dpkg-query's answer for an installed
# package.
function(chat_dpkg_field package format out)
  execute_process(
    COMMAND dpkg-query -W "-f=${format}" ${package}
    OUTPUT_VARIABLE value
    RESULT_VARIABLE failed
    ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "The zip's licence note needs the Debian package ${package}: "
                        "scripts/install-deps --windows installs it")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
set(chat_source_format "\${source:Package} \${source:Version}")
chat_dpkg_field(mingw-w64-x86-64-dev "${chat_source_format}" CHAT_SOURCE_MINGW)
chat_dpkg_field(g++-mingw-w64-x86-64-posix "${chat_source_format}" CHAT_SOURCE_GCC)
# Debian's cross compiler is built from the native compiler's source.
chat_dpkg_field(g++-mingw-w64-x86-64-posix "\${Built-Using}" CHAT_SOURCE_GCC_BUILT_FROM)
chat_dpkg_field(libgcrypt-mingw-w64-dev "${chat_source_format}" CHAT_SOURCE_GCRYPT)
chat_dpkg_field(libgpg-error-mingw-w64-dev "${chat_source_format}" CHAT_SOURCE_GPG_ERROR)
# Built from the source packages of the versions Debian's Linux packages have.
chat_dpkg_field(libnatpmp-dev "${chat_source_format}" CHAT_SOURCE_NATPMP)
chat_dpkg_field(libminiupnpc-dev "${chat_source_format}" CHAT_SOURCE_MINIUPNPC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/licenses/README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/licenses/README.txt DESTINATION licenses)

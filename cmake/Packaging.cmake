# Installing the programs, and the package cpack makes of them: a .deb on
# Linux, a .zip of the static .exe files for Windows (the MinGW build).
# Included at the end of the top-level CMakeLists.txt, once the programs'
# targets exist.
set(chat_programs chat-server)
if(TARGET chat-client)
  list(APPEND chat_programs chat-client)
endif()
install(TARGETS ${chat_programs} RUNTIME DESTINATION bin)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsLicences.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
endif()

set(CPACK_PACKAGE_NAME chat)
set(CPACK_PACKAGE_VERSION ${CMAKE_PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Chat maintainers")
set(CPACK_PACKAGE_CONTACT "Chat maintainers <maintainers@users.noreply.c-seed-7e542396.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-party text chat for the console over IPv4 and IPv6, UDP or TCP")
# Debian shows the description as it is: lines kept short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "A chat between two people, each at a terminal, on one network or across"
       "the Internet. chat-server hosts the chat: it waits on a port over UDP or"
       "TCP and shows the address to give to the other person. chat-client joins"
       "it from another machine. Each side sees what the other types as it"
       "arrives, above the line being typed."
       ""
       "A message is a line of text and a NUL byte, so netcat can be the other"
       "end too. Bytes from the network never reach the terminal as control"
       "codes.")
# The debugging information stays in the build folder.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C++ runtime is linked in (chat_static_runtime): what is left to
  # depend on is the C library, which dpkg-shlibdeps (dpkg-dev) finds.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# The command line of both programs: its source in the chat library and the
# parser it uses, CLI11 (header-only: Debian's libcli11-dev). Included from
# chat/CMakeLists.txt once the chat library is defined.
add_library(chat_cli11 INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The cross build's search roots hide the build machine's /usr/include,
  # and putting all of that folder on the cross compiler's path would bring
  # glibc's headers in. So the cross build gets CLI11's folder alone, through
  # a folder of the build's own that holds a link to it.
  find_path(CHAT_CLI11_INCLUDE_DIR CLI/CLI.hpp
            PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "Folder holding CLI11's CLI/ headers, for the cross build")
  if(NOT CHAT_CLI11_INCLUDE_DIR)
    message(FATAL_ERROR "CLI11 not found: install libcli11-dev, or set CHAT_CLI11_INCLUDE_DIR")
  endif()
  set(chat_cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${chat_cli11_dir})
  file(CREATE_LINK ${CHAT_CLI11_INCLUDE_DIR}/CLI ${chat_cli11_dir}/CLI SYMBOLIC)
  target_include_directories(chat_cli11 SYSTEM INTERFACE ${chat_cli11_dir})
else()
  find_package(CLI11 CONFIG REQUIRED)
  target_link_libraries(chat_cli11 INTERFACE CLI11::CLI11)
endif()

target_sources(chat PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp)
target_link_libraries(chat PRIVATE chat_cli11)

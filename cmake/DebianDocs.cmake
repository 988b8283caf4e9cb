# What Debian asks of a package's documentation: a copyright file in the
# machine-readable format, the changelog and the man pages compressed with
# "gzip -9n" (no name, no time stamp, so that a rebuild gives the same
# bytes). The compressing is a build step, so that cpack and a plain
# cmake --install both find the files.
find_program(CHAT_GZIP gzip REQUIRED)

set(chat_docs_dir ${CMAKE_BINARY_DIR}/docs)
set(chat_docs_sources)
set(chat_docs_outputs)
foreach(program IN LISTS chat_programs)
  list(APPEND chat_docs_sources ${PROJECT_SOURCE_DIR}/man/${program}.1)
endforeach()
list(APPEND chat_docs_sources ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)

foreach(source IN LISTS chat_docs_sources)
  get_filename_component(name ${source} NAME)
  set(output ${chat_docs_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${chat_docs_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${chat_docs_dir}/${name}
    COMMAND ${CHAT_GZIP} -9nf ${chat_docs_dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND chat_docs_outputs ${output})
endforeach()
add_custom_target(chat-docs ALL DEPENDS ${chat_docs_outputs})

foreach(program IN LISTS chat_programs)
  install(FILES ${chat_docs_dir}/${program}.1.gz DESTINATION share/man/man1)
endforeach()
install(FILES ${chat_docs_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/deb/copyright
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION share/doc/chat)

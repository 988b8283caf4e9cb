# Makes the copies of a static library that the chat links: every member's
# code and read-only data renamed to sections of their own (SUFFIX), and the
# members secure mode runs copied once more into a second archive, whose
# sections carry SUFFIX_used, so that the linker puts those together.
#
# cmake -DOBJCOPY=... -DAR=... -DARCHIVE=... -DSUFFIX=_gcrypt -DUSED=list-file
#       -DOUT=all.a -DOUT_USED=used.a [-DDROP=section,...] -P PlaceLibrary.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable OBJCOPY AR ARCHIVE SUFFIX USED OUT OUT_USED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "PlaceLibrary.cmake: ${variable} is not set")
  endif()
endforeach()

string(REPLACE "," ";" DROP "${DROP}")
set(sections .text .rodata .rodata.str1.1 .rodata.str1.8 .rodata.cst2 .rodata.cst4 .rodata.cst8
             .rodata.cst16)
function(renames suffix result)
  set(options)
  foreach(section ${sections})
    string(REGEX REPLACE "^\\.(text|rodata)" ".\\1${suffix}" moved ${section})
    list(APPEND options --rename-section ${section}=${moved})
  endforeach()
  foreach(section ${DROP})
    list(APPEND options --remove-section=${section})
  endforeach()
  set(${result} ${options} PARENT_SCOPE)
endfunction()

renames(${SUFFIX} all)
execute_process(COMMAND ${OBJCOPY} ${all} ${ARCHIVE} ${OUT} COMMAND_ERROR_IS_FATAL ANY)

# The list names members by file name; one this build of the library does
# not have is passed over, since the list only says where code goes.
file(STRINGS ${USED} wanted REGEX "^[^#]")
execute_process(COMMAND ${AR} t ${ARCHIVE} OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" members "${members}")
set(picked)
foreach(member ${wanted})
  if(member IN_LIST members)
    list(APPEND picked ${member})
  endif()
endforeach()

get_filename_component(work ${OUT_USED} DIRECTORY)
get_filename_component(name ${OUT_USED} NAME_WE)
set(work ${work}/${name}.members)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(REMOVE ${OUT_USED})
if(picked)
  execute_process(COMMAND ${AR} x ${ARCHIVE} ${picked} WORKING_DIRECTORY ${work}
                  COMMAND_ERROR_IS_FATAL ANY)
  renames(${SUFFIX}_used used)
  foreach(member ${picked})
    execute_process(COMMAND ${OBJCOPY} ${used} ${work}/${member} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  execute_process(COMMAND ${AR} rcs ${OUT_USED} ${picked} WORKING_DIRECTORY ${work}
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  execute_process(COMMAND ${AR} rcs ${OUT_USED} COMMAND_ERROR_IS_FATAL ANY)
endif()

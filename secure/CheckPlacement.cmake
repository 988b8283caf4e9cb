# Checks that PlaceLibrary.cmake still does its work on the libraries this
# build found, whose layout can change with their version: their code and
# read-only data are in the renamed sections, libgpg-error's constructor is
# gone, and most members the list names are there to go first.
#
# cmake -DOBJDUMP=... -DAR=... -DPLACED=dir -DUSED=list-file -P CheckPlacement.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable OBJDUMP AR PLACED USED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckPlacement.cmake: ${variable} is not set")
  endif()
endforeach()

set(failures)
set(moved 0)
set(unmoved 0)
foreach(library libgcrypt libgpg-error)
  execute_process(COMMAND ${OBJDUMP} -h ${PLACED}/${library}.a OUTPUT_VARIABLE headers
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" lines "${headers}")
  foreach(line ${lines})
    # " 0 .text_gcrypt  000027e5  ...": index, name, size.
    if(NOT line MATCHES "^ *[0-9]+ ([^ ]+) +([0-9a-f]+) ")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    math(EXPR size "0x${CMAKE_MATCH_2}")
    if(name MATCHES "^\\.(text|rodata)_gcrypt")
      math(EXPR moved "${moved} + ${size}")
    elseif(name MATCHES "^\\.(text|rodata)")
      math(EXPR unmoved "${unmoved} + ${size}")
    elseif(library STREQUAL "libgpg-error" AND name STREQUAL ".init_array")
      list(APPEND failures "libgpg-error still has a constructor (.init_array)")
    endif()
  endforeach()
endforeach()
# A few bytes in a section the script does not rename are no matter; a
# library whose code has moved to other sections is.
math(EXPR allowed "${moved} / 100")
if(moved EQUAL 0 OR unmoved GREATER allowed)
  list(APPEND failures "${unmoved} bytes of code and read-only data left in place, ${moved} moved")
endif()

file(STRINGS ${USED} wanted REGEX "^[^#]")
list(LENGTH wanted listed)
set(found 0)
foreach(library libgcrypt libgpg-error)
  execute_process(COMMAND ${AR} t ${PLACED}/${library}-used.a OUTPUT_VARIABLE members
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]+" members "${members}")
  list(LENGTH members count)
  math(EXPR found "${found} + ${count}")
endforeach()
math(EXPR needed "${listed} * 3 / 4")
if(found LESS needed)
  list(APPEND failures "only ${found} of the ${listed} members listed in ${USED} are in the libraries")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The placement of libgcrypt and libgpg-error no longer does its work:\n  ${text}")
endif()
message(STATUS "Placed: ${moved} bytes moved, ${unmoved} left; ${found} of ${listed} listed members first")

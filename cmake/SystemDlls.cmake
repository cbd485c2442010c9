# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a Windows program needs a DLL beyond the system's ones it is allowed: it must run
# from its folder alone, with the C++ runtime inside.
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DPROGRAM=<program.exe> [-DALLOWED=a.dll,b.dll]
#         -P SystemDlls.cmake
# ALLOWED defaults to kernel32 and msvcrt: a console program that needs nothing of a desktop,
# so that it runs on a server too.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(allowed kernel32.dll msvcrt.dll)
if(DEFINED ALLOWED)
  string(TOLOWER "${ALLOWED}" allowed)
  string(REPLACE "," ";" allowed "${allowed}")
endif()
set(found)
foreach(line ${names})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND found ${dll})
  if(NOT dll IN_LIST allowed)
    message(SEND_ERROR "${PROGRAM} needs ${dll}")
  endif()
endforeach()
if(NOT "kernel32.dll" IN_LIST found)
  message(FATAL_ERROR "no import table read from ${PROGRAM}")
endif()
message(STATUS "${PROGRAM} imports: ${found}")

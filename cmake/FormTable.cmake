# SPDX-License-Identifier: GPL-3.0-or-later
# Turns the form description (a Qt Designer .ui file) into a C++ table of its controls, for
# the windows that are not built with Qt. Runs on the build machine as
#   cmake -DUI=window/Unit1.ui -DOUT=FormTable.h -P cmake/FormTable.cmake
# so that a cross build needs no program of its own built first.
#
# The form's controls are not nested (the disc selector's buttons are its items), so each
# <widget> element's own properties run up to the next <widget> or </widget>.

if(NOT DEFINED UI OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DUI=<form.ui> -DOUT=<header> -P FormTable.cmake")
endif()

get_filename_component(UI "${UI}" ABSOLUTE)
file(READ "${UI}" ui)

# The XML escapes Designer writes, then the C++ escapes of a narrow literal. The text stays
# UTF-8: the compilers read the sources as UTF-8.
function(cpp_literal out text)
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(REPLACE "&apos;" "'" text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The string of property `name` in `body`, as a C++ literal; "" when there is none.
function(string_property out body name)
  set(value "")
  if(body MATCHES "<property name=\"${name}\"[^>]*>[ \t\r\n]*<string[^>]*>([^<]*)</string>")
    set(value "${CMAKE_MATCH_1}")
  endif()
  cpp_literal(literal "${value}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()

# The kinds of control, named for what they are, not for Qt's classes.
set(kind_QWidget Form)
set(kind_QLabel Label)
set(kind_QPushButton Button)
set(kind_QLineEdit Edit)
set(kind_QListWidget ListBox)
set(kind_TRadioGroup RadioGroup)
set(kind_TDriveComboBox DriveComboBox)
set(kind_QProgressBar ProgressBar)
set(kind_QFrame Bevel)

# The tab order: the names listed under <tabstops>, in their order.
set(tabstops "")
if(ui MATCHES "<tabstops>(.*)</tabstops>")
  string(REGEX MATCHALL "<tabstop>[^<]*</tabstop>" stops "${CMAKE_MATCH_1}")
  foreach(stop IN LISTS stops)
    string(REGEX REPLACE "</?tabstop>" "" stop "${stop}")
    list(APPEND tabstops "${stop}")
  endforeach()
endif()

set(rows "")
set(form_row "")
set(rest "${ui}")
while(rest MATCHES "<widget class=\"([A-Za-z0-9_]+)\" name=\"([A-Za-z0-9_]+)\">(.*)$")
  set(class "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(rest "${CMAKE_MATCH_3}")
  # This widget's own part: up to the next widget or its end.
  string(FIND "${rest}" "<widget " next)
  string(FIND "${rest}" "</widget>" end)
  if(next GREATER_EQUAL 0 AND (end LESS 0 OR next LESS end))
    set(end ${next})
  endif()
  string(SUBSTRING "${rest}" 0 ${end} body)

  if(NOT DEFINED kind_${class})
    message(FATAL_ERROR "${UI}: ${name} is a ${class}, which the table has no kind for")
  endif()
  if(NOT body MATCHES
     "<property name=\"geometry\">[ \t\r\n]*<rect>[ \t\r\n]*<x>(-?[0-9]+)</x>[ \t\r\n]*<y>(-?[0-9]+)</y>[ \t\r\n]*<width>([0-9]+)</width>[ \t\r\n]*<height>([0-9]+)</height>")
    message(FATAL_ERROR "${UI}: ${name} has no geometry")
  endif()
  set(geometry "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")

  # A group box's text is its title, the form's its window title.
  if(class STREQUAL "QWidget")
    string_property(text "${body}" windowTitle)
  elseif(class STREQUAL "TRadioGroup")
    string_property(text "${body}" title)
  else()
    string_property(text "${body}" text)
  endif()
  string_property(tooltip "${body}" toolTip)

  set(items "")
  if(body MATCHES "<property name=\"items\"[^>]*>[ \t\r\n]*<stringlist[^>]*>(.*)</stringlist>")
    string(REGEX MATCHALL "<string>[^<]*</string>" entries "${CMAKE_MATCH_1}")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "</?string>" "" entry "${entry}")
      string(APPEND items "${entry}\n")
    endforeach()
  endif()
  cpp_literal(items "${items}")

  list(FIND tabstops "${name}" tab)
  set(row "{\"${name}\", Kind::${kind_${class}}, ${text}, ${tooltip}, ${items}, ${geometry}, ${tab}}")
  if(class STREQUAL "QWidget" AND form_row STREQUAL "")
    set(form_row "${row}")
  else()
    string(APPEND rows "    ${row},\n")
  endif()
endwhile()

if(form_row STREQUAL "")
  message(FATAL_ERROR "${UI}: no form")
endif()

file(RELATIVE_PATH source "${CMAKE_CURRENT_LIST_DIR}/.." "${UI}")
set(header "// Made from ${source} by cmake/FormTable.cmake at build time: edit the form, not this.
#pragma once

namespace FormTable {

// The pixels per inch the form is laid out for: every position and size is scaled by the
// screen's pixels per inch over this.
constexpr int kDesignDpi = 120;

enum class Kind { Form, Label, Button, Edit, ListBox, RadioGroup, DriveComboBox, ProgressBar, Bevel };

struct Control {
    const char* name;
    Kind kind;
    const char* text;     // UTF-8: a label's or button's text, a group's title, the form's caption
    const char* toolTip;  // empty for none
    const char* items;    // a radio group's items, each ending in a line feed
    int x, y, width, height;
    int tabOrder;         // the place in the tab order from 0; -1 for none
};

// The form itself: its caption and its position and size.
inline constexpr Control kForm = ${form_row};

// The controls, in the order the form lists them, which is the order they are stacked in.
inline constexpr Control kControls[] = {
${rows}};

}  // namespace FormTable
")

# Rewritten only when it changes, so that a reconfigure rebuilds nothing.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL header)
  file(WRITE "${OUT}" "${header}")
endif()

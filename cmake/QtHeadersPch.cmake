# Most of the compile time of one of our sources goes into parsing Qt's
# headers. With GCC, every C++ target of this build that uses Qt reuses one
# precompiled header of the Qt modules we use, built once with the build's
# own flags.
#
# GCC takes a precompiled header only where each macro defined for it is
# defined alike for the source, so the header gets QtCore's definitions alone
# (every target that uses Qt has them) and the other modules' include folders
# without their QT_*_LIB definitions. QtTest stays out: its headers read
# per-target definitions (the test's folders, the Qt modules it links).
#
# clang builds (ThreadSanitizer, fuzzing) and MSVC leave it out; they also
# show that every source includes what it uses.

add_library(quellin_qt_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/QtHeadersPch.cpp)
target_link_libraries(quellin_qt_pch PRIVATE Qt6::Core)
foreach(module Gui Widgets Network SerialPort)
  target_include_directories(quellin_qt_pch SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()
target_precompile_headers(quellin_qt_pch PRIVATE
  <QtCore> <QtGui> <QtWidgets> <QtNetwork> <QtSerialPort>)

# Every target in `dir` and the folders below it.
function(quellin_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quellin_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether `target` links Qt6::Core, itself or through libraries of ours.
function(quellin_uses_qt target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(uses FALSE)
  foreach(lib IN LISTS libs interface)
    if(lib MATCHES "^Qt6::")
      set(uses TRUE)
    elseif(TARGET ${lib} AND NOT lib MATCHES "::")
      quellin_uses_qt(${lib} lib_uses)
      if(lib_uses)
        set(uses TRUE)
      endif()
    endif()
    if(uses)
      break()
    endif()
  endforeach()
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

quellin_targets_below(${CMAKE_SOURCE_DIR} quellin_all_targets)
foreach(target IN LISTS quellin_all_targets)
  get_target_property(type ${target} TYPE)
  if(target STREQUAL "quellin_qt_pch"
      OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
    continue()
  endif()
  quellin_uses_qt(${target} uses_qt)
  if(uses_qt)
    target_precompile_headers(${target} REUSE_FROM quellin_qt_pch)
  endif()
endforeach()

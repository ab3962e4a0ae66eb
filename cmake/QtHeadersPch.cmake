# Most of the compile time of one of our sources goes into parsing Qt's
# headers. With GCC, every C++ target of this build that uses Qt reuses a
# precompiled header of the Qt modules we use, built once with the build's
# own flags: one with the GUI modules for the targets that link them, and a
# smaller one (quicker to load) for the rest.
#
# GCC takes a precompiled header only where each macro defined for it is
# defined alike for the source, so the headers get QtCore's definitions alone
# (every target that uses Qt has them) and the other modules' include folders
# without their QT_*_LIB definitions. QtTest stays out: its headers read
# per-target definitions (the test's folders, the Qt modules it links).
#
# clang builds (ThreadSanitizer, fuzzing) and MSVC leave it out; they also
# show that every source includes what it uses.

# quellin_qt_pch_<name> of the given Qt modules.
function(quellin_add_qt_pch name)
  add_library(quellin_qt_pch_${name} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QtHeadersPch.cpp)
  target_link_libraries(quellin_qt_pch_${name} PRIVATE Qt6::Core)
  set(headers)
  foreach(module IN LISTS ARGN)
    target_include_directories(quellin_qt_pch_${name} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND headers <Qt${module}>)
  endforeach()
  target_precompile_headers(quellin_qt_pch_${name} PRIVATE ${headers})
endfunction()

quellin_add_qt_pch(core Core Network SerialPort)
quellin_add_qt_pch(gui Core Gui Widgets Network SerialPort)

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

# Whether `target` links a library that matches `pattern`, itself or through
# libraries of ours.
function(quellin_links target pattern out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(found FALSE)
  foreach(lib IN LISTS libs interface)
    if(lib MATCHES "${pattern}")
      set(found TRUE)
    elseif(TARGET ${lib} AND NOT lib MATCHES "::")
      quellin_links(${lib} "${pattern}" found)
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

quellin_targets_below(${CMAKE_SOURCE_DIR} quellin_all_targets)
foreach(target IN LISTS quellin_all_targets)
  get_target_property(type ${target} TYPE)
  if(target MATCHES "^quellin_qt_pch_"
      OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
    continue()
  endif()
  quellin_links(${target} "^Qt6::" uses_qt)
  if(NOT uses_qt)
    continue()
  endif()
  quellin_links(${target} "^Qt6::(Gui|Widgets)$" uses_gui)
  if(uses_gui)
    target_precompile_headers(${target} REUSE_FROM quellin_qt_pch_gui)
  else()
    target_precompile_headers(${target} REUSE_FROM quellin_qt_pch_core)
  endif()
  # Loading the header takes up to a second; most targets' moc output is
  # empty (their moc files are included by the sources), so it goes without.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endforeach()

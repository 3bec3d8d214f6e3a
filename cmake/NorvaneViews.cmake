# Qt 6 Widgets views. A module's views live in Sources/<Module>/Views/ and are
# built as a library of their own, <Module>Views, over the module's Qt-free
# library; the Qt-free library and its tests never link Qt.
#
#   norvane_views_module(<Module> [MOC] [SCENES] [DEPS <targets>...])
#   norvane_view_tests(<Module> [DEPS <targets>...])
#
# MOC runs Qt's meta-object compiler over the views (only for classes that
# declare signals or properties; a lambda connection needs none). SCENES
# adds the module's screenshot scenes to NorvaneScreenshots: the library
# then defines
#   void norvane::<Module>::Views::registerScenes(
#       norvane::DesignSystem::Views::SceneRegistry&);

find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
# Qt's keywords (emit, signals, slots) are macros that would rewrite our own
# names (Signal::emit, its slots) in any file that sees both; views write
# Q_EMIT, Q_SIGNALS and Q_SLOTS. Set on Qt itself so that every Qt user,
# precompiled headers included, compiles with the same definitions.
set_property(TARGET Qt6::Widgets APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_NO_KEYWORDS)

set(NORVANE_QT_PCH
  <QtCore/QObject> <QtCore/QString> <QtCore/QPointer> <QtCore/QVariantAnimation>
  <QtGui/QColor> <QtGui/QFont> <QtGui/QFontMetricsF> <QtGui/QIcon> <QtGui/QPainter>
  <QtGui/QPainterPath> <QtGui/QPalette> <QtWidgets/QWidget> <QtWidgets/QLabel>
  <QtWidgets/QPushButton> <QtWidgets/QToolButton> <QtWidgets/QLineEdit>
  <QtWidgets/QBoxLayout> <QtWidgets/QApplication>
  <string> <string_view> <vector> <optional> <functional> <memory>)

# One precompiled header for the views libraries and the Qt programs, and
# one for the view tests. Qt compiles its users as position-independent code,
# libraries and programs alike, so one object library serves both kinds.
# Unlike the plain libraries' and tests' prelude (cmake/Norvane.cmake), Qt's
# headers cost more to parse than their precompiled form costs to load.
add_library(norvane_qt_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_include_directories(norvane_qt_pch PRIVATE ${NORVANE_SOURCES_DIR})
target_link_libraries(norvane_qt_pch PRIVATE Qt6::Widgets nlohmann_json::nlohmann_json
                      PkgConfig::UTF8PROC Threads::Threads)
target_precompile_headers(norvane_qt_pch PRIVATE ${NORVANE_QT_PCH})

if(NORVANE_BUILD_TESTS)
  add_library(norvane_qt_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
  target_include_directories(norvane_qt_test_pch PRIVATE ${NORVANE_SOURCES_DIR})
  target_link_libraries(norvane_qt_test_pch PRIVATE Qt6::Widgets nlohmann_json::nlohmann_json
                        PkgConfig::UTF8PROC Threads::Threads GTest::gmock)
  target_precompile_headers(norvane_qt_test_pch PRIVATE ${NORVANE_QT_PCH}
                            <gtest/gtest.h> <gmock/gmock.h>)
  # The view tests' screen reader turns Qt's accessibility on, which only
  # Qt's private platform interface can do offscreen. Its own library, so
  # that no other test object sees Qt's private headers.
  #
  # Qt's package declares its private targets whether or not the headers are
  # installed, and CMake would only stop at generate time on their missing
  # folders: looked for here, so that configure names the package.
  foreach(private_target Qt6::GuiPrivate Qt6::CorePrivate)
    if(NOT TARGET ${private_target})
      message(FATAL_ERROR "Qt's private headers, which the view tests need, are missing "
                          "(no ${private_target}): install qt6-base-private-dev "
                          "(scripts/bootstrap does).")
    endif()
    get_target_property(private_dirs ${private_target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS private_dirs)
      if(NOT dir MATCHES "^\\$<" AND NOT IS_DIRECTORY "${dir}")
        message(FATAL_ERROR "Qt's private headers, which the view tests need, are missing "
                            "(${private_target} names ${dir}, which is not there): "
                            "install qt6-base-private-dev (scripts/bootstrap does).")
      endif()
    endforeach()
  endforeach()
  add_library(NorvaneScreenReader STATIC ${CMAKE_SOURCE_DIR}/Tests/ViewTestSupport/ScreenReader.cpp)
  target_include_directories(NorvaneScreenReader PUBLIC ${CMAKE_SOURCE_DIR}/Tests)
  target_link_libraries(NorvaneScreenReader PUBLIC Qt6::Widgets PRIVATE Qt6::GuiPrivate)
endif()

# norvane_qt_program(<target>): a Qt program built with the shared header.
function(norvane_qt_program target)
  target_link_libraries(${target} PRIVATE Qt6::Widgets nlohmann_json::nlohmann_json
                        PkgConfig::UTF8PROC Threads::Threads)
  target_precompile_headers(${target} REUSE_FROM norvane_qt_pch)
endfunction()

function(norvane_views_module name)
  cmake_parse_arguments(ARG "MOC;SCENES" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${NORVANE_SOURCES_GLOB}/${name}/Views/*.cpp)
  set(target ${name}Views)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${NORVANE_SOURCES_DIR})
  target_link_libraries(${target} PUBLIC ${name} Qt6::Widgets ${ARG_DEPS})
  if(NOT name STREQUAL "DesignSystem")
    target_link_libraries(${target} PUBLIC DesignSystemViews)
  endif()
  if(ARG_MOC)
    # The headers are globbed too, so that moc finds the Q_OBJECT classes.
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${NORVANE_SOURCES_GLOB}/${name}/Views/*.hpp)
    target_sources(${target} PRIVATE ${hdrs})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM norvane_qt_pch)
  norvane_unity(${target})
  if(ARG_SCENES)
    set_property(GLOBAL APPEND PROPERTY NORVANE_SCREENSHOT_MODULES ${name})
  endif()
endfunction()

# norvane_view_tests(<Module> [DEPS <targets>...])
# One GoogleTest program from Tests/<Module>ViewsTests. Its main
# (Tests/ViewTestSupport) puts it in the tests' environment, offscreen
# whatever the caller's shell holds, and makes the QApplication with the
# light palette.
function(norvane_view_tests name)
  if(NOT NORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/Tests/${name}ViewsTests)
  norvane_glob_escape(dir_glob "${dir}")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir_glob}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target ${name}ViewsTests)
  add_executable(${target} ${srcs} ${CMAKE_SOURCE_DIR}/Tests/ViewTestSupport/ViewTestMain.cpp)
  target_include_directories(${target} PRIVATE ${dir})
  # Widgets are driven with plain Qt events (Tests/ViewTestSupport), not
  # QtTest, whose per-program define would defeat the shared header.
  target_link_libraries(${target} PRIVATE ${name}Views ${ARG_DEPS} NorvaneTestSupport
                        NorvaneScreenReader GTest::gmock GTest::gtest)
  target_precompile_headers(${target} REUSE_FROM norvane_qt_test_pch)
  norvane_unity_tests(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS qt ENVIRONMENT "NORVANE_LOG_STDERR=0")
endfunction()

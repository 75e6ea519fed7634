# The suites built for Windows and run under Wine (tools/windows.sh test): those that need
# no X harness, pseudo-terminal, ALSA or web feed, and tst_windows for the Windows halves.
# Widgets run on the offscreen platform as on Linux; tst_windows's children that need real
# windows ask for the windows platform. ctest runs each through CMAKE_CROSSCOMPILING_EMULATOR.
# The suites of the core alone link no Qt GUI and need no platform.
set(core_suites tst_logic tst_board tst_options tst_senders tst_screen tst_recording_format
  tst_results_file)
set(window_suites tst_alert tst_picture tst_size tst_form tst_lan tst_windows)
foreach(suite ${core_suites})
  tavrena_test(${suite} LINKS tavrena_testsupport_core)
endforeach()
# The results file: the writer's Windows half (record/file_sync_win32.cpp).
target_link_libraries(tst_results_file PRIVATE tavrena_record)
# The platform layer's texts: Qt Core and the platform alone.
tavrena_test(tst_platform LINKS "tavrena_platform;Qt6::Test")
tavrena_core_only(tst_platform)
foreach(suite ${window_suites})
  tavrena_test(${suite})
  qt_import_plugins(${suite} INCLUDE Qt6::QOffscreenIntegrationPlugin)
endforeach()
foreach(suite ${core_suites} tst_platform ${window_suites})
  # Qt Test writes to the debugger's channel on Windows unless told to use the standard
  # streams, which CTest reads. Wine drops the Unix variables named QT_* and hands those
  # named WINEQT_* to the program as QT_*: both are set, for Windows and for Wine.
  set_property(TEST ${suite} APPEND PROPERTY ENVIRONMENT
    QT_FORCE_STDERR_LOGGING=1 WINEQT_FORCE_STDERR_LOGGING=1
    "WINEQT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/offscreen-screen.json")
endforeach()
set_tests_properties(tst_lan PROPERTIES RESOURCE_LOCK udp8654)
add_dependencies(tst_form tavrena)
add_dependencies(tst_windows tavrena tavrena-sim)
set_property(TEST tst_windows APPEND PROPERTY ENVIRONMENT "TAVRENA_SIM=$<TARGET_FILE:tavrena-sim>")

# A small Win32 helper for the end-to-end test under Wine (tests/tst_wine.cpp on Linux):
# it reads what only Windows knows, such as a window's client area and the clipboard.
add_executable(wine_probe wine_probe.cpp)
target_link_libraries(wine_probe PRIVATE tavrena_options)
target_link_libraries(wine_probe PRIVATE shell32)
target_link_libraries(tst_windows PRIVATE version)

# kvdise.exe: the command-line tool for Windows hosts. It drives KvDise.dll
# through its import library, the way a host application does; the simulated
# rig of the Linux tool (and what only the rig can feed: generated streams,
# receive sessions, TAP output) stays out. Included by cmake/windows.cmake.
set(KVDISE_TOOL_DIR ${CMAKE_SOURCE_DIR}/tools/kvdise)
find_path(KVDISE_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT KVDISE_CLI11_DIR)
  message(WARNING "CLI11 (libcli11-dev) not found: kvdise.exe is not built")
  return()
endif()
find_path(KVDISE_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT KVDISE_JSON_DIR)
  message(WARNING "nlohmann-json (nlohmann-json3-dev) not found: kvdise.exe is not built")
  return()
endif()
# CLI11 and nlohmann-json are header-only; the Linux include folder itself
# must not come before the cross compiler's own headers, so only CLI/ and
# nlohmann/ are made visible.
set(KVDISE_CLI11_VIEW ${CMAKE_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${KVDISE_CLI11_VIEW})
file(CREATE_LINK ${KVDISE_CLI11_DIR}/CLI ${KVDISE_CLI11_VIEW}/CLI SYMBOLIC)
file(CREATE_LINK ${KVDISE_JSON_DIR}/nlohmann ${KVDISE_CLI11_VIEW}/nlohmann SYMBOLIC)

# The tool's portable files: the verbs and demo steps that only call exports.
set(KVDISE_TOOL_PORTABLE
    ci_menu_view command command_line demo_ci_menu demo_devices demo_dish demo_satdb demo_tuning
    json_output receiver_facts rig_scene sample_store signal_display standard_output tune_options
    verb_ci verb_demo verb_diseqc verb_goto_sat verb_info verb_list verb_motor verb_satellites
    verb_shell verb_signal verb_tune)
list(TRANSFORM KVDISE_TOOL_PORTABLE PREPEND ${KVDISE_TOOL_DIR}/)
list(TRANSFORM KVDISE_TOOL_PORTABLE APPEND .cpp)
add_executable(kvdise_tool ${KVDISE_TOOL_PORTABLE} ${KVDISE_TOOL_DIR}/windows/rig_windows.cpp
                           ${KVDISE_TOOL_DIR}/windows/main_windows.cpp
                           ${KVDISE_TOOL_DIR}/windows/interrupt_windows.cpp
                           ${KVDISE_TOOL_DIR}/windows/verb_receive_windows.cpp
                           ${KVDISE_TOOL_DIR}/windows/terminal_echo_windows.cpp
                           ${KVDISE_TOOL_DIR}/windows/stdin_lines_windows.cpp
                           ${KVDISE_TOOL_DIR}/windows/line_editor_windows.cpp)
set_target_properties(kvdise_tool PROPERTIES OUTPUT_NAME kvdise)
target_include_directories(kvdise_tool PRIVATE ${KVDISE_TOOL_DIR})
target_include_directories(kvdise_tool SYSTEM PRIVATE ${KVDISE_CLI11_VIEW})
target_compile_definitions(kvdise_tool PRIVATE KVDISE_VERSION="${PROJECT_VERSION}")
target_link_libraries(kvdise_tool PRIVATE kvdise_host)

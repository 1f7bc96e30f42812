# SPDX-License-Identifier: LGPL-2.1-or-later
# The monitor's HTML report as a library of its own, from its sources in
# tools/monitor/: its tests and its fuzz target build it here, whichever of
# them comes first.  Needs the tools' shared code (tavhls_tool_common).
if(NOT TARGET tavhls_monitor_report AND TARGET tavhls_tool_common)
  set(TAVHLS_MONITOR_DIR ${PROJECT_SOURCE_DIR}/tools/monitor)
  add_library(tavhls_monitor_report STATIC
    ${TAVHLS_MONITOR_DIR}/report-html.cpp
    ${TAVHLS_MONITOR_DIR}/report-html-columns.cpp
    ${TAVHLS_MONITOR_DIR}/report-html-stalls.cpp
    ${TAVHLS_MONITOR_DIR}/report-html-tables.cpp
    ${TAVHLS_MONITOR_DIR}/report-html-text.cpp
    ${TAVHLS_MONITOR_DIR}/report-html-timeline.cpp)
  target_include_directories(tavhls_monitor_report PUBLIC ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(tavhls_monitor_report PUBLIC tavhls_tool_common)
endif()

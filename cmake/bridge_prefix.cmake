cmake_minimum_required(VERSION 3.24)
# Prepares the bridge suites' wine prefix: a fresh copy of the build tree's
# prepared prefix, its wine server kept running for the suites (the device
# host would otherwise end a few seconds after each program), and the bridge
# driver installed and started in it.
#   -DSOURCE=<prepared prefix> -DPREFIX=<bridge prefix> -DWINE= -DWINESERVER=
#   -DINSTALLER=<kvdise_bridge_install.exe> -DDRIVER=<kvdisebridge.sys>
set(env WINEPREFIX=${PREFIX} WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES=mscoree,mshtml=)

# A server left from an interrupted run goes first.
if(EXISTS "${PREFIX}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${WINESERVER} -k
                  OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 30)
  file(REMOVE_RECURSE "${PREFIX}")
endif()
if(NOT EXISTS "${SOURCE}/system.reg")
  message(FATAL_ERROR "no prepared wine prefix at ${SOURCE}")
endif()
execute_process(COMMAND cp -a "${SOURCE}" "${PREFIX}" RESULT_VARIABLE copied)
if(NOT copied EQUAL 0)
  message(FATAL_ERROR "copying ${SOURCE} failed")
endif()

# No pipes to wine's processes: the server and the device host outlive the
# call and would hold them open.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${WINESERVER} -p RESULT_VARIABLE started
                OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 30)
if(NOT started EQUAL 0)
  message(FATAL_ERROR "wineserver -p failed (${started})")
endif()
# The driver's path as the installer in wine sees it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${WINE} ${INSTALLER} "Z:${DRIVER}"
                RESULT_VARIABLE installed OUTPUT_FILE ${PREFIX}/bridge_install.log
                ERROR_FILE ${PREFIX}/bridge_install.log TIMEOUT 90)
if(NOT installed EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${WINESERVER} -k
                  OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 30)
  file(READ ${PREFIX}/bridge_install.log log)
  message(FATAL_ERROR "installing the bridge driver failed (${installed}): ${log}")
endif()

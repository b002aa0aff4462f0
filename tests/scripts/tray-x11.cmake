if(UFW_BUILD_GUI)
  find_program(UFW_XVFB Xvfb)
  find_program(UFW_TRAYER trayer)
  find_program(UFW_XDPYINFO xdpyinfo)
  find_program(UFW_XDOTOOL xdotool)
  # The drop case borrows the end-to-end tests' XDND drag helper (e2e.cmake,
  # included before this file) when it is built.
  set(UFW_TRAY_DROP_HELPER "")
  if(TARGET ufw_xdnd_drop_helper AND UFW_XDOTOOL)
    set(UFW_TRAY_DROP_HELPER $<TARGET_FILE:ufw_xdnd_drop_helper>)
  endif()
  if(UFW_XVFB AND UFW_TRAYER AND UFW_XDPYINFO)
    add_test(NAME tray_x11
             COMMAND ${CMAKE_SOURCE_DIR}/tests/tray/tray-x11.sh $<TARGET_FILE:ufw_tray_tests>
                     ${UFW_TRAY_DROP_HELPER})
    set_tests_properties(tray_x11 PROPERTIES LABELS "gui;x11" TIMEOUT 120)
  endif()
endif()

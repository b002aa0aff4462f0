# The tray application in trays other people wrote (tests/e2e/tray_hosts_e2e.py):
# xfce4-panel's status tray (StatusNotifierItem) and tint2 (XEmbed), each with the
# xfwm4 window manager, at the top and the bottom edge, dark and light. The icons
# are looked up either from this build only or from an installed tree.
if(UFW_BUILD_GUI)
  find_package(X11 COMPONENTS xcb)
endif()
if(UFW_BUILD_GUI AND TARGET unfogwinder AND TARGET ufw_xdnd_drop_helper AND TARGET X11::xcb)
  add_executable(ufw_x11_selection_owner ${CMAKE_CURRENT_SOURCE_DIR}/e2e/X11SelectionOwner.cpp)
  target_link_libraries(ufw_x11_selection_owner PRIVATE X11::xcb ufw_warnings)

  set(UFW_HOSTS_INSTALL_TREE ${CMAKE_BINARY_DIR}/tray-hosts-install)
  # The installed icons the installed-icon cases look up.
  add_test(NAME e2e.tray_hosts.install
           COMMAND sh -c "rm -rf \"$1\" && \"$2\" --install \"$3\" --prefix \"$1\" >/dev/null" sh
                   ${UFW_HOSTS_INSTALL_TREE} ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e.tray_hosts.install PROPERTIES FIXTURES_SETUP ufw_hosts_install TIMEOUT 120 RUN_SERIAL TRUE
                       LABELS "e2e")

  function(ufw_tray_host_test name host edge theme case)
    set(extra ${ARGN})
    add_test(NAME e2e.tray_hosts.${name}
             COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tray_hosts_e2e.py
                     --host ${host} --edge ${edge} --theme ${theme} --case ${case}
                     --app $<TARGET_FILE:unfogwinder>
                     --examples ${CMAKE_SOURCE_DIR}/examples
                     --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                     --selection-helper $<TARGET_FILE:ufw_x11_selection_owner>
                     --drop-helper $<TARGET_FILE:ufw_xdnd_drop_helper>
                     ${extra})
    set_tests_properties(e2e.tray_hosts.${name} PROPERTIES LABELS "e2e" TIMEOUT 240 RUN_SERIAL TRUE)
    if(";${extra};" MATCHES ";--install-tree;")
      set_tests_properties(e2e.tray_hosts.${name} PROPERTIES FIXTURES_REQUIRED ufw_hosts_install)
    endif()
  endfunction()

  foreach(edge top bottom)
    foreach(theme dark light)
      ufw_tray_host_test(xfce.${edge}.${theme}.contrast xfce ${edge} ${theme} contrast)
      ufw_tray_host_test(xfce.${edge}.${theme}.contrast-installed xfce ${edge} ${theme} contrast
                         --install-tree ${UFW_HOSTS_INSTALL_TREE})
      ufw_tray_host_test(tint2.${edge}.${theme}.contrast tint2 ${edge} ${theme} contrast)
    endforeach()
  endforeach()
  foreach(edge top bottom left right)
    ufw_tray_host_test(xfce.${edge}.popup-at-panel xfce ${edge} light popup-at-panel)
  endforeach()
  ufw_tray_host_test(tint2.bottom.tray-restart tint2 bottom light tray-restart)
  ufw_tray_host_test(tint2.top.retint-to-dark tint2 top light retint)
  ufw_tray_host_test(tint2.top.retint-to-light tint2 top dark retint)
  ufw_tray_host_test(trayer.top.retint-to-dark trayer top light retint)
  ufw_tray_host_test(trayer.top.retint-to-light trayer top dark retint)
  ufw_tray_host_test(trayer.top.arrow trayer top light arrow)
  ufw_tray_host_test(trayer.bottom.arrow trayer bottom light arrow)
  ufw_tray_host_test(xfce.top.wrong-password xfce top light wrong-password)
  ufw_tray_host_test(tint2.top.arrow tint2 top light arrow)
  ufw_tray_host_test(tint2.bottom.arrow tint2 bottom dark arrow)
  ufw_tray_host_test(xfce.bottom.menu-keyboard xfce bottom dark menu-keyboard)
  ufw_tray_host_test(xfce.top.drop-hint xfce top light drop-hint)
endif()

# Wayland: weston (tests/e2e/tray_wayland_e2e.py).
if(UFW_BUILD_GUI AND TARGET unfogwinder)
  add_test(NAME e2e.tray_wayland
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tray_wayland_e2e.py
                   --app $<TARGET_FILE:unfogwinder>
                   --examples ${CMAKE_SOURCE_DIR}/examples
                   --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(e2e.tray_wayland PROPERTIES LABELS "e2e" TIMEOUT 180 RUN_SERIAL TRUE)
  # weston's X11 back end on an Xvfb, so that a click opens the menu.
  add_test(NAME e2e.tray_wayland_pointer
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tray_wayland_e2e.py --pointer
                   --app $<TARGET_FILE:unfogwinder>
                   --examples ${CMAKE_SOURCE_DIR}/examples
                   --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(e2e.tray_wayland_pointer PROPERTIES LABELS "e2e" TIMEOUT 180 RUN_SERIAL TRUE)
endif()

# The README's screenshots, made on the xfce panel (scripts/readme-screenshots
# copies them into docs/screenshots/).
if(TARGET ufw_x11_selection_owner)
  ufw_tray_host_test(xfce.top.readme-shots xfce top light readme-shots
                     --readme-shots ${CMAKE_BINARY_DIR}/e2e-artifacts/readme)
endif()

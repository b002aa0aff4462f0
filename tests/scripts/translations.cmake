# Every source text of the tray application and the preferences window has a
# finished translation in each shipped .ts file.
if(UFW_BUILD_GUI AND TARGET Qt6::lupdate)
  add_test(NAME translations.complete
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/translations/translations_complete.py
                   --lupdate $<TARGET_FILE:Qt6::lupdate>
                   --ts ${UFW_TRANSLATION_FILES}
                   --sources ${UFW_TRANSLATED_SOURCES})
  set_tests_properties(translations.complete PROPERTIES LABELS "gui;i18n" TIMEOUT 120)
endif()

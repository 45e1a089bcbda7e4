# `cmake --install` makes a self-contained install: <prefix>/bin/folivo beside folivo-updater, and under
# share/folivo the TeX renderer's script with its packages and install.json, which tells the application what
# it is running from. Only a self-contained install whose folder's parent is writable replaces itself on update;
# any other run saves the verified archive to the Downloads folder.
option(FOLIVO_INSTALL_SELF_CONTAINED "Mark the installed tree as self-contained (it may replace itself on update)" ON)

install(TARGETS folivo folivo-updater RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/Equations/tex-helper/tex-to-svg.js
              ${PROJECT_SOURCE_DIR}/Equations/tex-helper/package.json
        DESTINATION share/folivo/tex-helper)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Equations/tex-helper/node_modules
        DESTINATION share/folivo/tex-helper USE_SOURCE_PERMISSIONS)

if(FOLIVO_INSTALL_SELF_CONTAINED)
  set(folivo_install_kind "self-contained")
else()
  set(folivo_install_kind "package")
endif()
if(FOLIVO_BUILD STREQUAL "")
  set(folivo_install_build "")
else()
  set(folivo_install_build ",\n  \"build\": ${FOLIVO_BUILD}")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/install.json
     CONTENT "{\n  \"kind\": \"${folivo_install_kind}\",\n  \"version\": \"${PROJECT_VERSION}\"${folivo_install_build}\n}\n")
install(FILES ${PROJECT_BINARY_DIR}/install.json DESTINATION share/folivo)

# SPDX-License-Identifier: BSD-2-Clause
# Manual pages: vstr(1), the library overview vemox-string(3) and one page per
# family (man/vemox_*.3). Every name in a family page's NAME section also gets
# a one-line link page (".so man3/vemox_FAMILY.3"), so that "man sbuf_append"
# opens the sbuf page; Debian's dh_installman turns these into symlinks.

install(FILES ${PROJECT_SOURCE_DIR}/man/vstr.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/vemox-string.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

file(GLOB vemox_family_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/vemox_*.3)
list(SORT vemox_family_pages)
install(FILES ${vemox_family_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

set(vemox_man_links_dir ${PROJECT_BINARY_DIR}/man/links)
file(REMOVE_RECURSE ${vemox_man_links_dir})
file(MAKE_DIRECTORY ${vemox_man_links_dir})
set(vemox_man_link_names "")
foreach(page IN LISTS vemox_family_pages)
  get_filename_component(page_name ${page} NAME)
  get_filename_component(family ${page} NAME_WE)
  # The names are the .Nm lines between ".Sh NAME" and the next section.
  file(STRINGS ${page} lines)
  set(in_name OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\.Sh ")
      if(line STREQUAL ".Sh NAME")
        set(in_name ON)
      else()
        set(in_name OFF)
      endif()
    elseif(in_name AND line MATCHES "^\\.Nm ([A-Za-z0-9_]+)")
      set(name ${CMAKE_MATCH_1})
      if(name STREQUAL family)
        continue()
      endif()
      if(name IN_LIST vemox_man_link_names)
        message(FATAL_ERROR "man/${page_name}: ${name} is already named by another page")
      endif()
      list(APPEND vemox_man_link_names ${name})
      file(WRITE ${vemox_man_links_dir}/${name}.3 ".so man3/${page_name}\n")
    endif()
  endforeach()
endforeach()
install(DIRECTORY ${vemox_man_links_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

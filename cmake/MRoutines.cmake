# Compiling M routines at build time, in GT.M's UTF-8 mode, into folders of the build tree, so
# that nothing is compiled beside the sources or into the current folder at run time.
# Needs FindGTM (GTM_DIST, GTM_MUMPS, GTM_ICU_VERSION).

# The environment GT.M's tools run in: the UTF-8 build, its locale and ICU.
set(NAKAZY_GTM_ENV
    gtm_dist=${GTM_DIST} gtm_chset=UTF-8 LC_ALL=C.UTF-8 gtm_icu_version=${GTM_ICU_VERSION})

# nakazy_add_m_routines(TARGET name OUTPUT_DIR dir SOURCES file.m... [ALL])
#   Compiles each file into dir/ROUTINE.o, the routine named after the file, and adds the
#   custom target `name` that builds them all (with ALL: as part of the default build). The
#   target's property NAKAZY_ROUTINE_OBJECTS names dir, for routine search paths.
#   dir belongs to this call alone and holds the objects of SOURCES only: an object of a
#   routine since taken out of the list would otherwise still be found on a routine path.
function(nakazy_add_m_routines)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "ALL" "TARGET;OUTPUT_DIR" "SOURCES")
    if(NOT ARG_TARGET OR NOT ARG_OUTPUT_DIR OR NOT ARG_SOURCES)
        message(FATAL_ERROR "nakazy_add_m_routines: TARGET, OUTPUT_DIR and SOURCES are needed")
    endif()
    set(objects)
    foreach(source IN LISTS ARG_SOURCES)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        cmake_path(GET source STEM routine)
        set(object ${ARG_OUTPUT_DIR}/${routine}.o)
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
            COMMAND ${CMAKE_COMMAND} -E env ${NAKAZY_GTM_ENV}
                    ${GTM_MUMPS} -nowarning -object=${object} ${source}
            DEPENDS ${source}
            COMMENT "Compiling M routine ${routine}"
            VERBATIM)
        list(APPEND objects ${object})
    endforeach()

    # Objects in build-tree folders, not sources: a glob is the way to find leftovers.
    file(GLOB leftovers ${ARG_OUTPUT_DIR}/*.o)
    list(REMOVE_ITEM leftovers ${objects})
    if(leftovers)
        file(REMOVE ${leftovers})
    endif()

    set(all)
    if(ARG_ALL)
        set(all ALL)
    endif()
    add_custom_target(${ARG_TARGET} ${all} DEPENDS ${objects})
    set_target_properties(${ARG_TARGET} PROPERTIES NAKAZY_ROUTINE_OBJECTS ${ARG_OUTPUT_DIR})
endfunction()

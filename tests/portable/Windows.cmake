# The Windows build's own tests, and the Wine prefix that every Windows test runs in.

set(MAPRSC_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(MAPRSC_WINE_PREFIX ${MAPRSC_WINE_DIR}/prefix)
set(MAPRSC_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)
# A drive letter whose root the tests may write: the prefix maps it to a folder of its own.
set(MAPRSC_TEST_DRIVE T:)

# A fresh prefix for each run of ctest, and its wineserver stopped at the end.
add_test(NAME wine_prefix
    COMMAND bash ${MAPRSC_WINE_RUN} --prepare ${MAPRSC_WINE_PREFIX} t=${MAPRSC_WINE_DIR}/drive-t)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_stop COMMAND bash ${MAPRSC_WINE_RUN} --stop ${MAPRSC_WINE_PREFIX})
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

add_executable(maprsc_holdfile HoldFile.cpp)
target_link_options(maprsc_holdfile PRIVATE -municode)
target_link_libraries(maprsc_holdfile PRIVATE maprsc_warnings)

maprsc_add_portable_test(tst_win32files SOURCES Win32FilesTests.cpp)
add_dependencies(tst_win32files maprsc_holdfile)

# The Windows-only cases under an English and under a Russian system.
add_test(NAME tst_win32files COMMAND tst_win32files)
add_test(NAME tst_win32files_ru COMMAND tst_win32files)
set_tests_properties(tst_win32files PROPERTIES
    ENVIRONMENT "LC_ALL=C.UTF-8;MAPRSC_TEST_LANGUAGE=en")
set_tests_properties(tst_win32files_ru PROPERTIES
    ENVIRONMENT "LC_ALL=ru_RU.UTF-8;MAPRSC_TEST_LANGUAGE=ru")

foreach(test tst_portable tst_win32files tst_win32files_ru)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "WINEPREFIX=${MAPRSC_WINE_PREFIX};MAPRSC_TEST_DRIVE=${MAPRSC_TEST_DRIVE}")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77
        TIMEOUT 120)
endforeach()

# Every Windows executable needs only the system's own DLLs.
set(imported)
foreach(target maprsc_holdfile ${MAPRSC_PORTABLE_TESTS})
    list(APPEND imported $<TARGET_FILE:${target}>)
endforeach()
add_test(NAME tst_imports
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-imports.sh ${CMAKE_OBJDUMP} ${imported})

# The parallel kernels of kvolume, kvolume_files and kvolume_regions with each large allocation
# made to fail in turn (tests/modes/failing_new.cpp replaces operator new in this binary).  The
# DICOM case skips without medcon or Debian's pydicom.
kestrin_add_test(volume_out_of_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/omp_memory_test.cpp ${PROJECT_SOURCE_DIR}/tests/modes/failing_new.cpp
  LIBS kvolume_io kvolume_regions kvolume_files kvolume
  TIMEOUT 300)
target_compile_definitions(volume_out_of_memory_test PRIVATE FILES_SCRIPT_DIR="${CMAKE_CURRENT_LIST_DIR}/scripts")

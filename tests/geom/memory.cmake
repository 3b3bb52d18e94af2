# The parallel kernels of kgeom, kgeom_surf and ksolve with each large allocation made to fail in
# turn (tests/modes/failing_new.cpp replaces operator new in this binary).
kestrin_add_test(test_geom_out_of_memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/omp_memory_test.cpp ${PROJECT_SOURCE_DIR}/tests/modes/failing_new.cpp
  LIBS ksolve kgeom_surf kgeom
  TIMEOUT 300)

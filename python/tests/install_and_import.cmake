# Installs the project into a fresh prefix and imports the installed package
# with the interpreter it is built for: the package must come from the prefix
# and load the prefix's libquarvel, not the build tree's.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPACKAGE_DIR=<relative> -DPYTHON=... -P install_and_import.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(check [=[
import os, sys, tempfile
import numpy as np
import quarvel, quarvel.synth, quarvel.plot, quarvel.export, quarvel.dask
prefix = os.path.realpath(sys.argv[1])
assert os.path.realpath(quarvel.__file__).startswith(prefix + os.sep), quarvel.__file__
with tempfile.TemporaryDirectory() as directory:
    path = os.path.join(directory, "kv000001.f0001")
    traces = np.arange(8, dtype=np.uint16).reshape(2, 4)
    quarvel.synth.write_file(path, [{"stations": [{"channel_mask": 3, "traces": traces}]}])
    with quarvel.open(path) as run:
        np.testing.assert_array_equal(next(iter(run)).stations[0].traces, traces)
libraries = [line.split()[-1] for line in open("/proc/self/maps") if "libquarvel" in line]
assert libraries and all(os.path.realpath(l).startswith(prefix + os.sep) for l in libraries), \
    libraries
print("installed package imported from", os.path.dirname(quarvel.__file__))
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PACKAGE_DIR} --unset=PYTHONHOME
          ${PYTHON} -c "${check}" ${PREFIX}
  WORKING_DIRECTORY ${PREFIX}  # not the build tree, whose package -c would find first
  RESULT_VARIABLE imported)
if(NOT imported EQUAL 0)
  message(FATAL_ERROR "the installed package does not work")
endif()

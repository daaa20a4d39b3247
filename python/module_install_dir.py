"""Prints the folder, relative to an install prefix, where this interpreter looks for modules
under that prefix: `module_install_dir.py PREFIX`."""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    # Debian's python3: packaged modules go to /usr/lib/python3/dist-packages.
    path = sysconfig.get_path("platlib", "deb_system", vars={"platbase": "/usr", "base": "/usr"})
elif prefix == "/usr/local" and "posix_local" in schemes:
    # Debian's python3 searches /usr/local/lib/python3.X/dist-packages for local installs.
    path = sysconfig.get_path("platlib", "posix_local", vars={"platbase": "/usr", "base": "/usr"})
else:
    vars = {"platbase": prefix, "base": prefix}
    path = sysconfig.get_path("platlib", "posix_prefix", vars=vars)
print(os.path.relpath(path, prefix))

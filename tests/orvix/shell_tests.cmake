# Tests of the viewer's shell.

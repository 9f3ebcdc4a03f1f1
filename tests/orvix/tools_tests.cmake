# Tests of the viewer's tools.

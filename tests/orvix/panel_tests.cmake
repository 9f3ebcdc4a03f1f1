# Tests of the viewer's panel.

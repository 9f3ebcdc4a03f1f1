# Tests of the viewer's session.

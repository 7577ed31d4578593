# Runs Debian's orca as the screen-reader test needs it:
#   orca_launcher.py ORCA ARGS...
# - its debug log is written line by line, so the test reads each utterance as it is made
#   (Orca's own file is block-buffered and shows its lines only when it ends);
# - it starts beside another Orca of the same user (a teacher's own, on another bus), which
#   Orca itself refuses.
import builtins
import sys

path = sys.argv[1]
sys.argv = ["orca"] + sys.argv[2:]
script = {"__name__": "orca_launcher", "__file__": path,
          "open": lambda name, mode="r": builtins.open(name, mode, buffering=1,
                                                       encoding="utf-8")}
with builtins.open(path, encoding="utf-8") as source:
    exec(compile(source.read(), path, "exec"), script)
script["otherOrcas"] = lambda: []
sys.exit(script["main"]())

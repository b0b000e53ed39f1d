#!/bin/sh
# The smallest application: it prints (the launcher logs its output at the
# Debug log level) and ends, and the launcher shows its list again.
echo "Hello from a shell script, started by the launcher."
echo "Language: ${QUILLWORKS_LNG:-?}, log level: ${QUILLWORKS_LOG:-?}"
echo "Commands go to ${QUILLWORKS_FIFO1:-(no pipe)}; try: printf 'flt\\n' > \"\$QUILLWORKS_FIFO1\""
sleep 2

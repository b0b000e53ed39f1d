#!/bin/sh
# Demo stand-in for the device's power-off script: the launcher runs it when
# the battery is empty or the device has slept too long, after storing its
# settings and drawing its last screen, and logs what it prints. A real
# device would power off here; this one only says so.
echo "demo: powering off (pid $$)"

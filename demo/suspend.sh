#!/bin/sh
# Demo stand-in for the device's suspend script: the launcher starts it at
# each sleep (and again a second after it ends while still asleep) and
# logs what it prints. A real device would put the hardware to sleep here.
echo "demo: pretending to sleep (pid $$)"
sleep 2
echo "demo: woke up"

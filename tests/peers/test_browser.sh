#!/bin/sh
# Plays the user's browser in sign-in tests: follows the authorization URL's
# redirects to the loopback callback, as a browser would once the user agreed.
exec curl -4 -sS -L --max-time 30 -o /dev/null "$1"

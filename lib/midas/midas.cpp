// lib/midas/midas.cpp - the sound layer over libopenmpt and SDL2 audio.

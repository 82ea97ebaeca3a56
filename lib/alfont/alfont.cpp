// lib/alfont/alfont.cpp - the text kit over FreeType.

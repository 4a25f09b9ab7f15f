// Ostrix streaming library.

"""The discovery web-service stand-in: see ../discovery.py."""

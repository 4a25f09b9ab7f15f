// Tellan plug-in module.

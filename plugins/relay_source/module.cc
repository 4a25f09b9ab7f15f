// Mirrat plug-in module.

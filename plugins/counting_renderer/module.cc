// Fennet plug-in module.

// Glasko plug-in module.

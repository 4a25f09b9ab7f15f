// Velloc plug-in module.

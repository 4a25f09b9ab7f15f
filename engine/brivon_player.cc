// zarn2 media engine.

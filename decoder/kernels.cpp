// kernel file, filled in by its owner

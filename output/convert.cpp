// output converters, filled in by their owner

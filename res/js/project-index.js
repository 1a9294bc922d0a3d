// Local project index.

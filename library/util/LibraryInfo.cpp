// Library sources live in the family folders.

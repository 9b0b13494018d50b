# packaging (to come)
